// ziptoras: zlib streams (Compression 50013) back to raster (Compression 1).
// Each 8192-byte piece of decoded data has the TIFF horizontal predictor
// undone (Predictor 2, 8- and 16-bit samples), then 16-bit samples reduced to
// their high byte and 4 samples per pixel to 3. Pieces do not respect line
// boundaries: the position in the line and the last sample of each channel
// carry from one piece to the next. A zero-byte DATA message ends a stream,
// so that another may follow in the same zone.
// A stream cut short (the zone ends before its final block and its Adler-32
// trailer) is an error: what was inflated of it is handed on first, then the
// zone end answers -4702 composed. A trailer that differs from the checksum
// of the bytes inflated is damage too: the DATA message that holds it
// answers -4702 composed, after the stream's last piece was handed on. A stream whose failure a DATA message already answered is not
// reported again; a zero-byte message after such a failure lets a new stream
// start in a fresh decompressor state. Inside a stream that is still being
// decoded a zero-byte message changes nothing.
#include <cstring>

#include "qorb/tagnames.h"
#include "zipzone.h"

namespace {

constexpr int32_t kDecodeError = -4702;

// The stream being decoded: none (or its end was decoded), bytes taken
// without its end yet, or an error answered for it.
enum StreamState : int32_t { kNoStream, kOpen, kFailed };

struct Predictor {
  int32_t linePosition;  // bytes of the current line already undone
  int32_t carry;         // carry out of a 16-bit sample's low byte
  uint16_t last[4];      // the last sample of each channel
};

struct ZoneBlock {
  uint8_t* output;
  int32_t ended;  // the final block of the stream was decoded
  int32_t progress;  // kNoStream, kOpen or kFailed
  ZipInflateStream* stream;
  int32_t width, samples, bits, predictor;
  Predictor state;
};

void freeZone(ZoneBlock* zone) { ZipFreeStream(zone->stream, zone->output, ZipInflateRelease); }

int32_t setUpZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
  freeZone(zone);
  zone->ended = 0;
  const int32_t r = ZipNewStream(inst, zone->stream, zone->output);
  if (r == 0) zone->stream->checkTrailer = 1;
  return r;
}

// Undoes horizontal differencing in place over n bytes of the stream.
void undoPredictor(const ZoneBlock* zone, Predictor& p, uint8_t* bytes, size_t n) {
  const int32_t sampleBytes = zone->bits == 16 ? 2 : 1;
  const int32_t pixelBytes = sampleBytes * zone->samples;
  const int64_t line = static_cast<int64_t>(pixelBytes) * zone->width;
  if (line <= 0) return;
  for (size_t i = 0; i < n; ++i) {
    const int32_t position = p.linePosition;
    const int32_t channel = (position / sampleBytes) % zone->samples;
    const bool first = position < pixelBytes;
    if (sampleBytes == 1) {
      if (!first) bytes[i] = static_cast<uint8_t>(bytes[i] + p.last[channel]);
      p.last[channel] = bytes[i];
    } else if (position % 2 == 0) {  // low byte of a little-endian sample
      const uint32_t sum = bytes[i] + (first ? 0u : (p.last[channel] & 0xFFu));
      bytes[i] = static_cast<uint8_t>(sum);
      p.carry = static_cast<int32_t>(sum >> 8);
      p.last[channel] = static_cast<uint16_t>((p.last[channel] & 0xFF00u) | bytes[i]);
    } else {
      const uint32_t sum = bytes[i] + (first ? 0u : (p.last[channel] >> 8) + static_cast<uint32_t>(p.carry));
      bytes[i] = static_cast<uint8_t>(sum);
      p.last[channel] = static_cast<uint16_t>((p.last[channel] & 0x00FFu) | (bytes[i] << 8));
      p.carry = 0;
    }
    p.linePosition = position + 1 == line ? 0 : position + 1;
  }
}

// Predictor undo and reductions of one piece; answers its new size or an
// error code.
int32_t preparePiece(VyxInstanceStruct* inst, ZoneBlock* zone, uint8_t* bytes, size_t n) {
  if (zone->predictor == 2) {
    if (zone->samples != 1 && zone->samples != 3 && zone->samples != 4) return Composed(inst, VYX_ERR_BADFORMAT);
    if (zone->bits != 8 && zone->bits != 16) return Composed(inst, VYX_ERR_UNSUPPORTED);
    undoPredictor(zone, zone->state, bytes, n);
  }
  if (zone->bits == 16) {
    for (size_t i = 0; 2 * i + 1 < n; ++i) bytes[i] = bytes[2 * i + 1];
    n /= 2;
  }
  if (zone->samples == 4) {
    size_t out = 0;
    for (size_t i = 0; i < n; ++i)
      if (i % 4 != 3) bytes[out++] = bytes[i];
    n = out;
  }
  return static_cast<int32_t>(n);
}


// Prepares and hands on what the output holds, and resets it.
int32_t sendPiece(VyxInstanceStruct* inst, ZoneBlock* zone) {
  const size_t n = ZipTakeOutput(zone->stream, zone->output);
  const int32_t size = preparePiece(inst, zone, zone->output, n);
  if (size < 0) return size;
  if (size == 0) return 0;
  const int32_t d = Deliver(inst, size, zone->output);
  return d < 0 ? ZipDownstreamError(inst, d) : 0;
}

// Inflates a message, handing on each prepared piece.
int32_t inflate(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
  if (zone->ended) return Composed(inst, kDecodeError);  // bytes after a complete stream
  ZipInflateStream* z = zone->stream;
  z->nextIn = bytes;
  z->availIn = static_cast<uint32_t>(n);
  for (;;) {
    const int32_t r = ZipInflate(z);
    if (r == ZipInputUsed) return 0;
    if (r == ZipOutputFull) {
      if (int32_t d = sendPiece(inst, zone); d < 0) return d;
      continue;
    }
    if (r != ZipStreamEnd) {
      // A damaged stream; a wrong checksum comes after its last bytes, which
      // go on first.
      if (r == ZipBadChecksum)
        if (int32_t d = sendPiece(inst, zone); d < 0) return d;
      return Composed(inst, kDecodeError);
    }
    // The stream and its checksum are complete: nothing may follow them in
    // the message.
    zone->ended = 1;
    zone->progress = kNoStream;
    const uint32_t left = z->availIn;
    ZipInflateReset(z);
    if (int32_t d = sendPiece(inst, zone); d < 0) return d;
    return left == 0 ? 0 : Composed(inst, kDecodeError);
  }
}

// Inflates a message; an error answered ends the stream's reporting.
int32_t decode(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
  if (!zone->ended && n > 0 && zone->progress == kNoStream) zone->progress = kOpen;
  const int32_t r = inflate(inst, zone, bytes, n);
  if (r < 0 && zone->progress == kOpen) zone->progress = kFailed;
  return r;
}

// The zone end: 0 when the stream was complete, had no bytes or already
// answered its error; else what was inflated of it is handed on and -4702
// composed is the answer (a downstream error for that piece takes its place).
int32_t endOfZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
  if (zone->progress != kOpen) return 0;
  zone->progress = kNoStream;
  const int32_t d = sendPiece(inst, zone);
  return d < 0 ? d : Composed(inst, kDecodeError);
}

// A LONG tag set: the geometry the pieces are prepared with.
int32_t tagSetLong(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  const int32_t value = VyxLong(lParam2);
  if (tag == TAG_COMPRESSION) return Rewrite(inst, message, lParam1, lParam2, 1);
  ZoneBlock* zone = inst->level == VYX_LEVEL_ZONE ? PrivateOf<ZoneBlock>(inst) : nullptr;
  switch (tag) {
    case TAG_IMAGEWIDTH:
      if (zone) zone->width = value;
      return kPassOn;
    case TAG_SAMPLESPERPIXEL:
      if (zone) zone->samples = value;
      return value == 4 ? PassOn(inst, message, lParam1, 3) : kPassOn;
    case TAG_BITSPERSAMPLE:
      if (zone) zone->bits = value;
      return value == 16 ? PassOn(inst, message, lParam1, 8) : kPassOn;
    case TAG_PREDICTOR:
      if (zone) {
        zone->predictor = value;
        std::memset(&zone->state, 0, sizeof zone->state);
      }
      return kPassOn;
    default:
      return kPassOn;
  }
}

struct Ziptoras : ZipFilter<Ziptoras, ZoneBlock> {
  static constexpr int32_t kOutputCompression = 1;

  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return code == VYX_TAG_SET_LONG ? tagSetLong(inst, message, lParam1, lParam2) : kPassOn;
  }

  static constexpr auto setUp = setUpZone;

  // The zone end travels on when a stream was cut short, after what was
  // inflated of it.
  static constexpr bool kEndPassesOnFailure = true;

  // A zero-byte message ends a stream, so that another may follow; after a
  // failed stream the decompressor starts afresh.
  static int32_t dataMessage(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
    if (n == 0) {
      zone->ended = 0;
      if (zone->progress == kFailed) {
        zone->progress = kNoStream;
        if (zone->stream) {
          ZipInflateReset(zone->stream);
          ZipTakeOutput(zone->stream, zone->output);  // nothing of the failed stream stays
        }
      }
      return 0;
    }
    return ZipFilter::dataMessage(inst, zone, bytes, n);
  }
  static constexpr auto data = decode;
  static constexpr auto endZone = endOfZone;

  static constexpr auto release = freeZone;
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Ziptoras::Main(inst, code, message, lParam1, lParam2);
}
