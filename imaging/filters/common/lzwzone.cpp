#include "lzwzone.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "linecodec.h"
#include "qorb/tagnames.h"
#include "win32/module.h"

namespace {

constexpr int32_t kBufferSize = 4096;

// The library, shared by every instance of the module.
std::mutex gLock;
int32_t gCount = 0;
HMODULE gLibrary = nullptr;
LzwEntries gBound{};
std::atomic<const LzwEntries*> gEntries{nullptr};

template <class T>
bool bind(HMODULE module, const char* name, T& proc) {
  proc = reinterpret_cast<T>(GetProcAddress(module, name));
  return proc != nullptr;
}

bool bindAll(HMODULE m, LzwEntries& e) {
  return bind(m, "VyxLzwDecode", e.decode) && bind(m, "VyxLzwDecodeDone", e.decodeDone) &&
         bind(m, "VyxLzwDecodeInit", e.decodeInit) && bind(m, "VyxLzwDecodeInitNoMalloc", e.decodeInitNoMalloc) &&
         bind(m, "VyxLzwDecodeFlush", e.decodeFlush) &&
         bind(m, "VyxLzwDecodeInitInputData", e.decodeInitInputData) &&
         bind(m, "VyxLzwDecodeInitOutputData", e.decodeInitOutputData) &&
         bind(m, "VyxLzwDecodeSetBitsPerSample", e.decodeSetBitsPerSample) &&
         bind(m, "VyxLzwDecodeSetSamplesPerPixel", e.decodeSetSamplesPerPixel) &&
         bind(m, "VyxLzwEncode", e.encode) && bind(m, "VyxLzwEncodeDone", e.encodeDone) &&
         bind(m, "VyxLzwEncodeInit", e.encodeInit) && bind(m, "VyxLzwEncodeInitNoMalloc", e.encodeInitNoMalloc) &&
         bind(m, "VyxLzwEncodeSetBitsPerSample", e.encodeSetBitsPerSample) &&
         bind(m, "VyxLzwEncodeSetSamplesPerPixel", e.encodeSetSamplesPerPixel);
}

// The coder's output area: the decoder's entry, the encoder's fields.
void setOutput(LzwZone* zone, bool decoder, uint8_t* buffer, int32_t size) {
  if (decoder) {
    zone->entries->decodeInitOutputData(&zone->lzw, buffer, size);
    return;
  }
  zone->lzw.outputStart = zone->lzw.outputCurrent = buffer;
  zone->lzw.outputEnd = buffer + size;
  zone->lzw.outputSize = size;
}

void setInput(LzwZone* zone, bool decoder, const uint8_t* bytes, size_t n) {
  if (decoder) {
    zone->entries->decodeInitInputData(&zone->lzw, bytes, static_cast<int32_t>(n));
    return;
  }
  zone->lzw.inputStart = zone->lzw.inputCurrent = bytes;
  zone->lzw.inputEnd = bytes ? bytes + n : bytes;
  zone->lzw.inputCount = static_cast<int32_t>(n);
}

int32_t produced(const LzwZone* zone) { return static_cast<int32_t>(zone->lzw.outputCurrent - zone->lzw.outputStart); }

// lzwtoras: predictor 2 at 16 bits undone, 16 bits to 8 and four samples to
// three, in place over n decoded bytes of whole lines; the new size or an
// error.
int32_t postProcess(VyxInstanceStruct* inst, const LzwZone* zone, uint8_t* bytes, int64_t n) {
  const int32_t bits = zone->bits;
  const int32_t samples = zone->samples;
  if (zone->predictor == 2) {
    if (bits != 8 && bits != 16) return Composed(inst, VYX_ERR_UNSUPPORTED);
    const int64_t pixel = static_cast<int64_t>(bits) * samples / 8;
    if (pixel <= 0 || n % pixel != 0) return Composed(inst, VYX_ERR_UNSUPPORTED);
    if (bits == 16) {
      if (samples != 1 && samples != 3 && samples != 4) return Composed(inst, VYX_ERR_UNSUPPORTED);
      // Each little-endian sample adds the one a pixel to its left; the
      // bytes are whole lines, so every line starts afresh.
      const int64_t line = zone->lineSize;
      for (int64_t i = 2 * samples; i + 1 < n; i += 2) {
        if (line > 0 && i % line < 2 * samples) continue;
        const uint16_t left = static_cast<uint16_t>(bytes[i - 2 * samples] | bytes[i - 2 * samples + 1] << 8);
        const uint16_t sum = static_cast<uint16_t>((bytes[i] | bytes[i + 1] << 8) + left);
        bytes[i] = static_cast<uint8_t>(sum);
        bytes[i + 1] = static_cast<uint8_t>(sum >> 8);
      }
    }
  }
  if (bits == 16) {
    for (int64_t i = 0; 2 * i + 1 < n; ++i) bytes[i] = bytes[2 * i + 1];
    n /= 2;
  }
  if (samples == 4) {
    int64_t out = 0;
    for (int64_t i = 0; i < n; ++i)
      if (i % 4 != 3) bytes[out++] = bytes[i];
    n = out;
  }
  return static_cast<int32_t>(n);
}

// lzwtoras: the decoded line, cut to what remains of the strip budget, post-
// processed and handed on.
int32_t sendLine(VyxInstanceStruct* inst, LzwZone* zone) {
  const int64_t n = std::min<int64_t>(zone->lineSize, zone->stripBudget - zone->stripBytes);
  zone->lineFill = 0;
  if (n <= 0) return 0;
  const int32_t size = postProcess(inst, zone, zone->output, n);
  if (size < 0) return size;
  zone->stripBytes += n;
  zone->total += n;
  return DeliverPieces(inst, zone->output, static_cast<size_t>(size));
}

bool budgetLeft(const LzwZone* zone) { return zone->stripBytes < zone->stripBudget; }

// lzwtoras: decodes (or, with `flush`, flushes) into the current line,
// handing on each line that fills, until the coder wants more input or the
// strip budget is reached. The coder writes from the start of the area it
// is given, so a line that is not full yet stays where it is and the area
// given next is what remains of it.
int32_t decodeLines(VyxInstanceStruct* inst, LzwZone* zone, bool flush) {
  const LzwEntries* e = zone->entries;
  while (budgetLeft(zone)) {
    setOutput(zone, true, zone->output + zone->lineFill, zone->lineSize - zone->lineFill);
    const int32_t r = flush ? e->decodeFlush(&zone->lzw) : e->decode(&zone->lzw);
    if (r < 0) return r;
    zone->lineFill += produced(zone);
    if (zone->lineFill >= zone->lineSize) {
      if (int32_t d = sendLine(inst, zone); d < 0) return d;
      continue;
    }
    if (r != VYX_LZW_OUTPUT_FULL) break;
  }
  return 0;
}

// A data message without bytes ends a strip.
int32_t endStrip(VyxInstanceStruct* inst, LzwZone* zone, const LzwKind& kind) {
  // The encoders keep coding: raster has no strips, and a restart would drop
  // the code still pending and the End code (fileinput sends such a message
  // at the end of each page).
  if (!kind.decoder) return 0;
  if (kind.lines) {
    if ((zone->stripBytes > 0 || zone->lineFill > 0) && budgetLeft(zone)) {
      if (int32_t r = decodeLines(inst, zone, true); r < 0) return r;
      // A short strip: the line begun and the rest of the budget as zeros.
      while (budgetLeft(zone)) {
        std::memset(zone->output + zone->lineFill, 0, static_cast<size_t>(zone->lineSize - zone->lineFill));
        zone->lineFill = zone->lineSize;
        if (int32_t d = sendLine(inst, zone); d < 0) return d;
      }
    }
    zone->stripBytes = 0;
    zone->lineFill = 0;
  }
  zone->entries->decodeInitNoMalloc(&zone->lzw);
  setOutput(zone, true, zone->output, zone->outputSize);
  return Deliver(inst, 0, zone->output);
}

// Decodes or encodes a message through the 4096-byte buffer, handing on what
// each call produced.
int32_t codeMessage(VyxInstanceStruct* inst, LzwZone* zone, const uint8_t* bytes, size_t n, bool decoder) {
  const LzwEntries* e = zone->entries;
  setInput(zone, decoder, bytes, n);
  int32_t result = 0;
  for (;;) {
    setOutput(zone, decoder, zone->output, zone->outputSize);
    const int32_t r = decoder ? e->decode(&zone->lzw) : e->encode(&zone->lzw);
    if (r < 0) {
      result = r;
      break;
    }
    if (const int32_t filled = produced(zone); filled > 0) {
      if (int32_t d = Deliver(inst, filled, zone->output); d < 0) {
        result = d;
        break;
      }
      if (decoder) zone->total += filled;
    }
    if (r != VYX_LZW_OUTPUT_FULL) break;
  }
  setInput(zone, decoder, nullptr, 0);  // the message's bytes are the caller's
  return result;
}

}  // namespace

int32_t LzwLoaded() {
  std::lock_guard<std::mutex> guard(gLock);
  ++gCount;
  if (gLibrary) return kPassOn;
  const UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA("rtlzw.dll");
  SetErrorMode(mode);
  if (!module) return VYX_ERR_LIBRARY;
  LzwEntries entries{};
  if (!bindAll(module, entries)) {
    FreeLibrary(module);
    return VYX_ERR_LIBRARY;
  }
  gBound = entries;
  gLibrary = module;
  gEntries.store(&gBound);
  return kPassOn;
}

void LzwDriverEnd() {
  std::lock_guard<std::mutex> guard(gLock);
  if (gCount > 0) --gCount;
  if (gCount > 0 || !gLibrary) return;
  gEntries.store(nullptr);
  FreeLibrary(gLibrary);
  gLibrary = nullptr;
}

void LzwZoneStart(VyxInstanceStruct* inst, LzwZone* zone, const LzwKind& kind) {
  if (!zone) return;
  std::memset(zone, 0, sizeof *zone);
  const TagValue tags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},   {TAG_IMAGELENGTH, kTypeLong, 3300, 0},
      {TAG_BITSPERSAMPLE, kTypeLong, 8, 0},   {TAG_SAMPLESPERPIXEL, kTypeLong, 1, 0},
      {TAG_PREDICTOR, kTypeLong, 1, 0},       {TAG_COMPRESSION, kTypeShort, kind.output, 0},
  };
  DeclareAll(inst, tags);
  if (kind.lines) {
    const TagValue strip[] = {{TAG_ROWSPERSTRIP, kTypeShort, 32767, 0}};
    DeclareAll(inst, strip);
  }
}

int32_t LzwTagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2,
                  const LzwKind& kind) {
  if (code != VYX_TAG_SET_LONG) return kPassOn;
  const uint16_t tag = VyxLow16(lParam1);
  const int32_t value = VyxLong(lParam2);
  if (tag == TAG_COMPRESSION) return Rewrite(inst, message, lParam1, lParam2, kind.output);
  LzwZone* zone = inst->level == VYX_LEVEL_ZONE ? PrivateOf<LzwZone>(inst) : nullptr;
  // lzwtoras's strip budget: the RowsPerStrip of the TIFF it reads (its own
  // announcement of 32767 is not a strip size).
  if (tag == TAG_ROWSPERSTRIP && kind.lines && zone) zone->rowsPerStrip = value;
  if (!kind.decoder || (tag != TAG_BITSPERSAMPLE && tag != TAG_SAMPLESPERPIXEL)) return kPassOn;
  // The decoders record what comes from upstream and answer what they make
  // of it, without the rewrite mark and without the hook.
  if (tag == TAG_BITSPERSAMPLE) {
    if (zone) {
      zone->bits = value;
      zone->recorded16 = value == 16;
    }
    return value == 16 ? PassOn(inst, message, lParam1, 8) : kPassOn;
  }
  if (zone) {
    zone->samples = value;
    zone->recorded4 = value == 4;
  }
  return value == 4 ? PassOn(inst, message, lParam1, 3) : kPassOn;
}

int32_t LzwSetUp(VyxInstanceStruct* inst, LzwZone* zone, const LzwKind& kind) {
  LzwRelease(zone);
  const LzwEntries* e = gEntries.load();
  if (!e) return Composed(inst, VYX_ERR_LIBRARY);
  zone->entries = e;
  zone->decoder = kind.decoder;
  const int32_t width = ReadLong(inst, TAG_IMAGEWIDTH);
  const int32_t bits = zone->recorded16 ? 16 : ReadLong(inst, TAG_BITSPERSAMPLE);
  int32_t mode = VYX_LZW_GIF;
  if (!kind.gif) {
    zone->predictor = ReadLong(inst, TAG_PREDICTOR);
    mode = zone->predictor == 2 && bits != 16 ? VYX_LZW_TIFF_PREDICTOR : VYX_LZW_TIFF;
  }
  std::memset(&zone->lzw, 0, sizeof zone->lzw);
  if (int32_t r = (kind.decoder ? e->decodeInit : e->encodeInit)(&zone->lzw, mode); r < 0) return r;
  zone->total = 0;
  // Settings the coder refuses leave its own (8 bits, one sample).
  (kind.decoder ? e->decodeSetBitsPerSample : e->encodeSetBitsPerSample)(&zone->lzw, bits);
  zone->bits = bits;
  if (kind.gif ? bits < 8 : zone->predictor == 2) zone->lzw.width = width;
  const int32_t samples = zone->recorded4 ? 4 : ReadLong(inst, TAG_SAMPLESPERPIXEL);
  (kind.decoder ? e->decodeSetSamplesPerPixel : e->encodeSetSamplesPerPixel)(&zone->lzw, samples);
  zone->samples = samples;
  zone->lineSize = LineBytes(static_cast<int64_t>(samples) * bits, width);
  zone->outputSize = kind.lines ? zone->lineSize : kBufferSize;
  // lzwtoras decodes line by line: a geometry without lines is refused.
  int32_t failure = zone->outputSize > 0 ? 0 : Composed(inst, VYX_ERR_PARAM);
  if (!failure) {
    zone->output = static_cast<uint8_t*>(VyxdAlloc2(static_cast<size_t>(zone->outputSize), 0));
    if (!zone->output) failure = Composed(inst, VYX_ERR_NOMEMORY);
  }
  if (failure) {
    LzwRelease(zone);
    return failure;
  }
  if (kind.lines) {
    // A TIFF without RowsPerStrip (none came, or 0) is one strip.
    const int64_t length = std::max(ReadLong(inst, TAG_IMAGELENGTH), 0);
    const int64_t rows = zone->rowsPerStrip;
    zone->stripBudget = (rows > 0 ? std::min(length, rows) : length) * zone->lineSize;
    zone->stripBytes = 0;
    zone->lineFill = 0;
  }
  zone->active = 1;
  return 0;
}

int32_t LzwData(VyxInstanceStruct* inst, LzwZone* zone, const uint8_t* bytes, size_t n, const LzwKind& kind) {
  if (n == 0) return endStrip(inst, zone, kind);
  if (!zone->recorded16) {
    const int32_t bits = ReadLong(inst, TAG_BITSPERSAMPLE);
    if (bits != zone->bits) {
      (kind.decoder ? zone->entries->decodeSetBitsPerSample : zone->entries->encodeSetBitsPerSample)(&zone->lzw, bits);
      zone->bits = bits;
    }
  }
  if (!kind.decoder) zone->total += static_cast<int64_t>(n);
  if (!kind.lines) return codeMessage(inst, zone, bytes, n, kind.decoder);
  setInput(zone, true, bytes, n);
  const int32_t r = decodeLines(inst, zone, false);
  setInput(zone, true, nullptr, 0);
  return r;
}

int32_t LzwEndZone(VyxInstanceStruct* inst, LzwZone* zone, const LzwKind& kind) {
  if (!zone->active) return 0;
  zone->active = 0;
  // lzwtoras: what the last strip still holds goes out as lines within the
  // budget, post-processed like the others.
  if (kind.lines) {
    if (int32_t r = decodeLines(inst, zone, true); r < 0) return r;
  }
  const VyxLzwProc done = kind.decoder ? zone->entries->decodeDone : zone->entries->encodeDone;
  for (;;) {
    setOutput(zone, kind.decoder, zone->output, zone->outputSize);
    const int32_t r = done(&zone->lzw);
    if (r < 0) return r;
    if (const int32_t filled = produced(zone); filled > 0) {
      if (int32_t d = DeliverPieces(inst, zone->output, static_cast<size_t>(filled)); d < 0) return d;
      if (kind.decoder) zone->total += filled;
    }
    if (r != VYX_LZW_OUTPUT_FULL) break;
  }
  // The line size of what came in: a decoder's tags leave it as 8 bits and
  // three samples when it recorded 16 and 4.
  const int32_t width = ReadLong(inst, TAG_IMAGEWIDTH);
  const int32_t bits = zone->recorded16 ? 16 : ReadLong(inst, TAG_BITSPERSAMPLE);
  const int32_t samples = zone->recorded4 ? 4 : ReadLong(inst, TAG_SAMPLESPERPIXEL);
  Announce(inst, TAG_IMAGELENGTH, Quotient(zone->total, LineBytes(static_cast<int64_t>(samples) * bits, width)));
  return 0;
}

void LzwRelease(LzwZone* zone) {
  // A coder whose Done did not run to its end (an error on the way) is
  // finished here, its output dropped.
  if (zone->lzw.tables && zone->entries) {
    const VyxLzwProc done = zone->decoder ? zone->entries->decodeDone : zone->entries->encodeDone;
    uint8_t scratch[256];
    setInput(zone, zone->decoder, nullptr, 0);
    for (int i = 0; zone->lzw.tables && i < 1 << 16; ++i) {
      setOutput(zone, zone->decoder, scratch, sizeof scratch);
      if (done(&zone->lzw) != VYX_LZW_OUTPUT_FULL) break;
    }
  }
  if (zone->output) VyxdFree2(zone->output);
  zone->output = nullptr;
  zone->active = 0;
}
