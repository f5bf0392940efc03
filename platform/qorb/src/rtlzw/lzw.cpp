// `rtlzw`: the coder's set-up and settings, shared by the decoder and the
// encoder, and its entries that only forward to them.
#include <cstdlib>
#include <cstring>

#include "lzw.h"

namespace lzw {

// Both directions share one set-up, so the decode and encode entries run the same code. Init has
// to come first: it supplies the mode that the settings are checked against and the tables that a
// restart refills. The NoMalloc entries rewind that state for more data while mode, bits and
// samples stay, and the area entries only point it at the caller's memory.
int32_t init(VyxLzwState* s, int32_t mode) {
  if (!s) return VYX_LZW_ERR_PARAM;
  if (mode != VYX_LZW_GIF && mode != VYX_LZW_TIFF && mode != VYX_LZW_TIFF_PREDICTOR) return VYX_LZW_ERR_PARAM;
  // The caller's areas stay; the coder's own fields start over.
  s->tables = static_cast<VyxLzwTables*>(std::calloc(1, sizeof(VyxLzwTables)));
  if (!s->tables) return VYX_LZW_ERR_NOMEMORY;
  s->mode = mode;
  s->bits = 8;
  s->samples = 1;
  s->width = 0;
  // Comes last because it derives from the fields above: 8 bits give Clear 256, first free entry
  // 258 and first width 9, and literals are written only when the tables exist.
  restart(s);
  return 0;
}

int32_t setBits(VyxLzwState* s, int32_t bits) {
  if (!s) return VYX_LZW_ERR_PARAM;
  if (bits < 1 || bits > (isGif(s) ? 8 : 16)) return VYX_LZW_ERR_PARAM;
  s->bits = bits;
  // The literal width of GIF data follows the bits until coding starts.
  if (s->phase == kFresh && !s->coded && s->pending == 0) {
    // In GIF, 4 bits give Clear 16, first free entry 18 and width 5, so the table is rebuilt at
    // once; after coding begins, a new literal width waits for a restart.
    s->literalBits = literalBits(s);
    resetTable(s);
  }
  return 0;
}

int32_t setSamples(VyxLzwState* s, int32_t samples) {
  if (!s) return VYX_LZW_ERR_PARAM;
  // The upper bound is the length of the tables' `last` array, one byte per sample.
  if (samples < 1 || samples > VYX_LZW_MAX_SAMPLES) return VYX_LZW_ERR_PARAM;
  s->samples = samples;
  return 0;
}

void release(VyxLzwState* s) {
  std::free(s->tables);
  s->tables = nullptr;
}

}  // namespace lzw

VYX_EXPORT int32_t VyxLzwDecodeInit(VyxLzwState* state, int32_t mode) { return lzw::init(state, mode); }
VYX_EXPORT int32_t VyxLzwEncodeInit(VyxLzwState* state, int32_t mode) { return lzw::init(state, mode); }

VYX_EXPORT int32_t VyxLzwDecodeSetBitsPerSample(VyxLzwState* state, int32_t bits) {
  return lzw::setBits(state, bits);
}
VYX_EXPORT int32_t VyxLzwEncodeSetBitsPerSample(VyxLzwState* state, int32_t bits) {
  return lzw::setBits(state, bits);
}
VYX_EXPORT int32_t VyxLzwDecodeSetSamplesPerPixel(VyxLzwState* state, int32_t samples) {
  return lzw::setSamples(state, samples);
}
VYX_EXPORT int32_t VyxLzwEncodeSetSamplesPerPixel(VyxLzwState* state, int32_t samples) {
  return lzw::setSamples(state, samples);
}

VYX_EXPORT int32_t VyxLzwDecodeInitNoMalloc(VyxLzwState* state) {
  if (!state || !state->tables) return VYX_LZW_ERR_STATE;
  lzw::restart(state);
  return 0;
}
VYX_EXPORT int32_t VyxLzwEncodeInitNoMalloc(VyxLzwState* state) {
  if (!state || !state->tables) return VYX_LZW_ERR_STATE;
  lzw::restart(state);
  return 0;
}

VYX_EXPORT int32_t VyxLzwDecodeInitInputData(VyxLzwState* state, const uint8_t* bytes, int32_t count) {
  if (!state || count < 0 || (!bytes && count > 0)) return VYX_LZW_ERR_PARAM;
  state->inputStart = bytes;
  state->inputCurrent = bytes;
  // A null area gets a null end, the pairing areasValid accepts.
  state->inputEnd = bytes ? bytes + count : bytes;
  state->inputCount = count;
  return 0;
}

VYX_EXPORT int32_t VyxLzwDecodeInitOutputData(VyxLzwState* state, uint8_t* buffer, int32_t size) {
  if (!state || size < 0 || (!buffer && size > 0)) return VYX_LZW_ERR_PARAM;
  state->outputStart = buffer;
  state->outputCurrent = buffer;
  state->outputEnd = buffer ? buffer + size : buffer;
  state->outputSize = size;
  return 0;
}
